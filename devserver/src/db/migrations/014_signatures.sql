-- Signatures of task actions: the challenge a person confirms, the single-use token it yields,
-- the evidence kept with the request, and the corporate re-authentications that can confirm one.

-- A challenge binds a task, one of its step's actions, the task's version, the data and the exact
-- file versions through content_hash (documents_json lists those versions). attempts counts the
-- confirmations tried; status is 'open' until it is confirmed or its attempts run out. Once
-- confirmed, token_hash is the SHA-256 of the signature token, which works once (token_used_at)
-- until token_expires_at.
CREATE TABLE signature_challenges (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    task_id TEXT NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
    action_id TEXT NOT NULL,
    task_version INTEGER NOT NULL,
    method TEXT NOT NULL CHECK (method IN ('password', 'totp', 'sso')),
    content_hash TEXT NOT NULL,
    documents_json TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('open', 'confirmed', 'failed')),
    attempts INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    confirmed_at TEXT,
    token_hash BLOB UNIQUE,
    token_expires_at TEXT,
    token_used_at TEXT
);
CREATE INDEX signature_challenges_by_task ON signature_challenges (task_id);

-- What was signed, by whom and how: kept with the request for as long as it exists.
CREATE TABLE signature_evidence (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    request_id TEXT NOT NULL REFERENCES requests (id) ON DELETE CASCADE,
    task_id TEXT NOT NULL,
    action_id TEXT NOT NULL,
    user_id TEXT NOT NULL,
    challenge_id TEXT NOT NULL,
    method TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    data_json TEXT NOT NULL,
    documents_json TEXT NOT NULL,
    signed_at TEXT NOT NULL
);
CREATE INDEX signature_evidence_by_request ON signature_evidence (request_id);

-- Single sign-on started to re-authenticate a signed-in person, not to sign in: its callback
-- gives a proof instead of a session.
ALTER TABLE sso_states ADD COLUMN purpose TEXT NOT NULL DEFAULT 'sign_in'
    CHECK (purpose IN ('sign_in', 'signature'));

-- The proof of such a re-authentication, kept as the SHA-256 of its text: it names the person
-- and the organisation, works once and briefly, and opens no session.
CREATE TABLE sso_reauthentications (
    token_hash BLOB PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    provider TEXT NOT NULL,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    used_at TEXT
);
