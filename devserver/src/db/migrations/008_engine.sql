-- The process engine's state: requests running on a published version, their tokens, join
-- arrivals, timeline, failures and jobs, and the columns tasks need to belong to a request.

-- number is the tracking number people read ("2025-000042"); data_revision goes up with every
-- change of data_json.
CREATE TABLE requests (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    application_id TEXT NOT NULL REFERENCES applications (id) ON DELETE CASCADE,
    version_id TEXT NOT NULL REFERENCES app_versions (id) ON DELETE CASCADE,
    number TEXT NOT NULL,
    requester_id TEXT REFERENCES users (id) ON DELETE SET NULL,
    status TEXT NOT NULL CHECK (status IN ('running', 'completed', 'failed', 'cancelled')),
    data_json TEXT NOT NULL DEFAULT '{}',
    data_revision INTEGER NOT NULL DEFAULT 0 CHECK (data_revision >= 0),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    completed_at TEXT,
    UNIQUE (organization_id, number)
);
CREATE INDEX requests_by_organization ON requests (organization_id, status, created_at);
CREATE INDEX requests_by_requester ON requests (organization_id, requester_id, created_at);

-- The last tracking number given in an organisation each year.
CREATE TABLE request_counters (
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    year INTEGER NOT NULL,
    last_number INTEGER NOT NULL,
    PRIMARY KEY (organization_id, year)
);

-- An active token has yet to run its element; a waiting one waits for what wait_kind names
-- (wait_ref: the job, the message name or the failure); done ones are kept for the record.
CREATE TABLE tokens (
    id TEXT PRIMARY KEY,
    request_id TEXT NOT NULL REFERENCES requests (id) ON DELETE CASCADE,
    element_id TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('active', 'waiting', 'done')),
    wait_kind TEXT NOT NULL DEFAULT ''
        CHECK (wait_kind IN ('', 'task', 'timer', 'message', 'child', 'job', 'join', 'failure')),
    wait_ref TEXT NOT NULL DEFAULT '',
    arrived_by TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX tokens_by_request ON tokens (request_id, status);

-- Tokens waiting at a joining gateway, in the order they arrived.
CREATE TABLE join_arrivals (
    token_id TEXT PRIMARY KEY REFERENCES tokens (id) ON DELETE CASCADE,
    request_id TEXT NOT NULL REFERENCES requests (id) ON DELETE CASCADE,
    element_id TEXT NOT NULL,
    connection_id TEXT NOT NULL,
    position INTEGER NOT NULL
);
CREATE INDEX join_arrivals_by_request ON join_arrivals (request_id, position);

-- One row for every change of a request's state, numbered from 1 within the request. actor_id
-- is NULL for what the engine did by itself.
CREATE TABLE timeline_events (
    id TEXT PRIMARY KEY,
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
CREATE INDEX timeline_events_by_time ON timeline_events (at, id);

-- What a step could not do. resolved is 1 when the flow handled it (an error path was taken).
CREATE TABLE failures (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    request_id TEXT REFERENCES requests (id) ON DELETE CASCADE,
    element_id TEXT NOT NULL DEFAULT '',
    task_id TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL,
    message TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    at TEXT NOT NULL,
    resolved INTEGER NOT NULL DEFAULT 0 CHECK (resolved IN (0, 1))
);
CREATE INDEX failures_by_organization ON failures (organization_id, resolved, at);
CREATE INDEX failures_by_request ON failures (request_id);

-- Work run outside the database lock: timers, connector calls, agent runs. A worker claims a
-- queued job that is due with a conditional update that only one claimant can win; attempts
-- counts the claims.
CREATE TABLE jobs (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    request_id TEXT REFERENCES requests (id) ON DELETE CASCADE,
    element_id TEXT NOT NULL DEFAULT '',
    token_id TEXT NOT NULL DEFAULT '',
    payload_json TEXT NOT NULL DEFAULT '{}',
    status TEXT NOT NULL CHECK (status IN ('queued', 'running', 'done', 'failed', 'cancelled')),
    attempts INTEGER NOT NULL DEFAULT 0 CHECK (attempts >= 0),
    max_attempts INTEGER NOT NULL DEFAULT 1 CHECK (max_attempts >= 1),
    run_at TEXT NOT NULL,
    claimed_by TEXT,
    claimed_at TEXT,
    last_error TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX jobs_due ON jobs (status, run_at);
CREATE INDEX jobs_by_request ON jobs (request_id, status);

-- A task of a request: the step (element) and token it belongs to, how it was assigned, its
-- revision (version, checked by actions) and how it was completed. A shared task without an
-- assignee may be taken by any of its candidates.
ALTER TABLE tasks ADD COLUMN request_id TEXT REFERENCES requests (id) ON DELETE CASCADE;
ALTER TABLE tasks ADD COLUMN element_id TEXT;
ALTER TABLE tasks ADD COLUMN token_id TEXT;
ALTER TABLE tasks ADD COLUMN assignment_mode TEXT NOT NULL DEFAULT 'shared'
    CHECK (assignment_mode IN ('shared', 'individual'));
ALTER TABLE tasks ADD COLUMN version INTEGER NOT NULL DEFAULT 1 CHECK (version >= 1);
ALTER TABLE tasks ADD COLUMN updated_at TEXT;
ALTER TABLE tasks ADD COLUMN completed_at TEXT;
ALTER TABLE tasks ADD COLUMN completed_by TEXT REFERENCES users (id) ON DELETE SET NULL;
ALTER TABLE tasks ADD COLUMN outcome TEXT;
ALTER TABLE tasks ADD COLUMN result_json TEXT;
CREATE INDEX tasks_by_request ON tasks (request_id, status);

CREATE TABLE task_candidates (
    task_id TEXT NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    PRIMARY KEY (task_id, user_id)
);
CREATE INDEX task_candidates_by_user ON task_candidates (user_id);
