-- Notifications produced from the timeline: the reader's position in it, the key that makes a
-- replayed event harmless, each person's channels per event, the organisation's channels, the
-- mail waiting for the mailbox and the deadline signals already given.

-- The timeline gets a position that only grows: INTEGER PRIMARY KEY AUTOINCREMENT never hands out
-- a number again (not after the newest rows are deleted, not after VACUUM, which may renumber an
-- implicit rowid), and positions are given inside the writing transaction, which SQLite runs one
-- at a time, so an event committed later always has a higher position than every event committed
-- before it. `at` cannot serve: a transaction that read the clock earlier may commit later. The
-- rows keep the order they were written in.
CREATE TABLE timeline_events_positioned (
    position INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    request_id TEXT NOT NULL REFERENCES requests (id) ON DELETE CASCADE,
    sequence INTEGER NOT NULL,
    type TEXT NOT NULL,
    element_id TEXT NOT NULL DEFAULT '',
    task_id TEXT NOT NULL DEFAULT '',
    actor_id TEXT REFERENCES users (id) ON DELETE SET NULL,
    payload_json TEXT NOT NULL DEFAULT '{}',
    at TEXT NOT NULL,
    UNIQUE (request_id, sequence)
);
INSERT INTO timeline_events_positioned (id, request_id, sequence, type, element_id, task_id,
                                        actor_id, payload_json, at)
    SELECT id, request_id, sequence, type, element_id, task_id, actor_id, payload_json, at
    FROM timeline_events ORDER BY rowid;
DROP TABLE timeline_events;
ALTER TABLE timeline_events_positioned RENAME TO timeline_events;
CREATE INDEX timeline_events_by_time ON timeline_events (at, id);

-- Where each reader of the timeline stands: the position of the last event it consumed. A batch
-- claims the row with a conditional update on the position it read, so only one instance
-- consumes a batch; the position moves in the transaction that writes what the batch produced.
CREATE TABLE timeline_cursors (
    name TEXT PRIMARY KEY,
    position INTEGER NOT NULL DEFAULT 0 CHECK (position >= 0),
    claimed_by TEXT,
    updated_at TEXT
);
INSERT INTO timeline_cursors (name, position) VALUES ('notifications', 0);

-- dedupe_key: recipient, event, subject and what tells two of them apart (the source event, or
-- the due date of a deadline signal); a replayed event finds its key taken.
ALTER TABLE notifications ADD COLUMN dedupe_key TEXT;
CREATE UNIQUE INDEX notifications_dedupe ON notifications (dedupe_key);
CREATE INDEX notifications_by_time ON notifications (user_id, organization_id, created_at);

-- A person's channels for an event in an organisation; an event without a row has both on.
CREATE TABLE notification_preferences (
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    event TEXT NOT NULL,
    email INTEGER NOT NULL CHECK (email IN (0, 1)),
    in_app INTEGER NOT NULL CHECK (in_app IN (0, 1)),
    updated_at TEXT NOT NULL,
    PRIMARY KEY (user_id, organization_id, event)
);

-- The organisation's channels; an organisation without a row has both on.
CREATE TABLE organization_notification_channels (
    organization_id TEXT PRIMARY KEY REFERENCES organizations (id) ON DELETE CASCADE,
    email_enabled INTEGER NOT NULL DEFAULT 1 CHECK (email_enabled IN (0, 1)),
    in_app_enabled INTEGER NOT NULL DEFAULT 1 CHECK (in_app_enabled IN (0, 1)),
    updated_at TEXT NOT NULL
);

-- Mail written with the notifications it goes with, handed to the mailbox after they commit;
-- sent_at is set when a sender takes it.
CREATE TABLE notification_emails (
    id TEXT PRIMARY KEY,
    dedupe_key TEXT NOT NULL UNIQUE,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    to_address TEXT NOT NULL,
    subject TEXT NOT NULL,
    body TEXT NOT NULL,
    link TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    sent_at TEXT
);
CREATE INDEX notification_emails_unsent ON notification_emails (sent_at, created_at);

-- The deadline signals given: one of each kind per task and due date, so a changed due date may
-- signal again.
CREATE TABLE deadline_signals (
    task_id TEXT NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('approaching', 'overdue')),
    due_at TEXT NOT NULL,
    at TEXT NOT NULL,
    PRIMARY KEY (task_id, kind, due_at)
);

-- The deadline sweeper reads open tasks by due date, up to now plus the near window.
CREATE INDEX tasks_open_by_due ON tasks (due_at) WHERE status = 'pending' AND due_at IS NOT NULL;
