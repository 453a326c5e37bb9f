-- What a task's due date was computed with, so that it can be explained, paused and
-- recalculated, and the changes people made to it.

-- deadline_origin: fixed_duration, fixed_date, dynamic or manual; NULL for a task whose step
-- has no deadline. deadline_calendar_id and deadline_calendar_revision: the calendar counted
-- with (NULL in calendar time or on the 24×7 fallback); deadline_timezone: the zone of the count.
-- deadline_fallback: business time asked for, but no usable calendar, so counted 24×7.
-- deadline_paused_at: while the deadline waits for an opinion, since when (NULL otherwise);
-- deadline_paused_seconds: the time spent paused so far, already added to due_at.
-- deadline_issue_*: a problem with the deadline a monitor should see (blocking when the task
-- has no due date because of it).
ALTER TABLE tasks ADD COLUMN deadline_origin TEXT;
ALTER TABLE tasks ADD COLUMN deadline_calendar_id TEXT;
ALTER TABLE tasks ADD COLUMN deadline_calendar_revision INTEGER;
ALTER TABLE tasks ADD COLUMN deadline_timezone TEXT;
ALTER TABLE tasks ADD COLUMN deadline_computed_at TEXT;
ALTER TABLE tasks ADD COLUMN deadline_business_time INTEGER NOT NULL DEFAULT 0
    CHECK (deadline_business_time IN (0, 1));
ALTER TABLE tasks ADD COLUMN deadline_fallback INTEGER NOT NULL DEFAULT 0
    CHECK (deadline_fallback IN (0, 1));
ALTER TABLE tasks ADD COLUMN deadline_paused_at TEXT;
ALTER TABLE tasks ADD COLUMN deadline_paused_seconds INTEGER NOT NULL DEFAULT 0
    CHECK (deadline_paused_seconds >= 0);
ALTER TABLE tasks ADD COLUMN deadline_issue_code TEXT;
ALTER TABLE tasks ADD COLUMN deadline_issue_message TEXT;
ALTER TABLE tasks ADD COLUMN deadline_issue_blocking INTEGER NOT NULL DEFAULT 0
    CHECK (deadline_issue_blocking IN (0, 1));
CREATE INDEX tasks_with_deadline_issue ON tasks (organization_id, deadline_issue_code)
    WHERE deadline_issue_code IS NOT NULL;

-- Each change of a task's due date made by a person: kind changed (a date given) or
-- recalculated, numbered from 1 per task.
CREATE TABLE task_deadline_changes (
    task_id TEXT NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
    sequence INTEGER NOT NULL CHECK (sequence >= 1),
    kind TEXT NOT NULL CHECK (kind IN ('changed', 'recalculated')),
    previous_due_at TEXT,
    new_due_at TEXT,
    justification TEXT NOT NULL,
    user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
    at TEXT NOT NULL,
    PRIMARY KEY (task_id, sequence)
);
