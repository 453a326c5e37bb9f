-- What the engine's tokens wait for beyond tasks and jobs: messages under a correlation value,
-- child requests of subprocess steps, and tasks sent back to an earlier step.

-- wait_key: the correlation value (as text) a message wait is under. returns_json: the ids of
-- the tasks waiting for this token to come back from the step they sent it to, the latest last.
ALTER TABLE tokens ADD COLUMN wait_key TEXT NOT NULL DEFAULT '';
ALTER TABLE tokens ADD COLUMN returns_json TEXT NOT NULL DEFAULT '[]';
CREATE INDEX tokens_waiting ON tokens (wait_kind, wait_ref, wait_key, status);

-- A request started by a subprocess step: the request and token that wait for it, and how many
-- calls deep it runs (0 for a request people opened).
ALTER TABLE requests ADD COLUMN parent_request_id TEXT REFERENCES requests (id) ON DELETE SET NULL;
ALTER TABLE requests ADD COLUMN parent_token_id TEXT NOT NULL DEFAULT '';
ALTER TABLE requests ADD COLUMN depth INTEGER NOT NULL DEFAULT 0 CHECK (depth >= 0);
CREATE INDEX requests_by_parent ON requests (parent_request_id);

-- Messages that arrived while nothing waited for them, kept until expires_at for the first token
-- that starts waiting under their name and correlation; delivered_to is that token. Expired rows
-- are deleted as new ones come in.
CREATE TABLE messages (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    correlation TEXT NOT NULL,
    payload_json TEXT NOT NULL DEFAULT '{}',
    source_request_id TEXT REFERENCES requests (id) ON DELETE SET NULL,
    published_at TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    delivered_at TEXT,
    delivered_to TEXT
);
CREATE INDEX messages_kept ON messages (organization_id, name, correlation, published_at);
CREATE INDEX messages_by_expiry ON messages (expires_at);
