-- Opinions a person working a task asks of a colleague: the question, and the answer once given
-- (answered once; status tells which). The people stay on the record after they leave.
CREATE TABLE task_opinions (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    task_id TEXT NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
    requested_by TEXT REFERENCES users (id) ON DELETE SET NULL,
    requested_to TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    question TEXT NOT NULL,
    answer TEXT,
    status TEXT NOT NULL CHECK (status IN ('pending', 'answered')),
    requested_at TEXT NOT NULL,
    answered_at TEXT,
    CHECK ((status = 'answered') = (answer IS NOT NULL AND answered_at IS NOT NULL))
);
CREATE INDEX task_opinions_by_task ON task_opinions (task_id, requested_at);
CREATE INDEX task_opinions_asked_of ON task_opinions (organization_id, requested_to, status,
    requested_at);
