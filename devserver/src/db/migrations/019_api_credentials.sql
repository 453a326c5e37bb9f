-- API credentials: named keys with which outside systems call the organisation's public API.
-- A key reads "vbpms_{key_prefix}.{secret}"; only the SHA-256 of the secret's 32 bytes is kept,
-- never the secret. Credentials are never edited: revoked_at/revoked_by close one for good.
-- The status is derived when read: revoked, else expired once expires_at has passed, else active.
CREATE TABLE api_credentials (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    key_prefix TEXT NOT NULL UNIQUE,
    secret_hash BLOB NOT NULL,
    created_by TEXT REFERENCES users (id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    expires_at TEXT,
    last_used_at TEXT,
    revoked_at TEXT,
    revoked_by TEXT REFERENCES users (id) ON DELETE SET NULL
);
CREATE INDEX api_credentials_by_organization ON api_credentials (organization_id, created_at);

CREATE TABLE api_credential_scopes (
    credential_id TEXT NOT NULL REFERENCES api_credentials (id) ON DELETE CASCADE,
    scope TEXT NOT NULL CHECK (scope IN ('requests:read', 'requests:write', 'tasks:read', 'tasks:execute')),
    PRIMARY KEY (credential_id, scope)
);
