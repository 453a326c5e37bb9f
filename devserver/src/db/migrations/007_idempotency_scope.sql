-- Idempotency keys belong to the organisation of the call as well as to the person, so that the
-- same key in another organisation runs there instead of replaying the first answer. The keys
-- kept so far cannot be told apart by organisation; they are short-lived retry aids, so they are
-- not carried over.

DROP TABLE idempotency_keys;

CREATE TABLE idempotency_keys (
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    -- '' for a session that has not chosen an organisation yet.
    organization_id TEXT NOT NULL,
    key TEXT NOT NULL,
    method TEXT NOT NULL,
    path TEXT NOT NULL,
    fingerprint BLOB NOT NULL,
    -- Null while the first try runs; a reservation older than its lease is taken over.
    status INTEGER,
    response TEXT,
    created_at TEXT NOT NULL,
    PRIMARY KEY (user_id, organization_id, key)
);
