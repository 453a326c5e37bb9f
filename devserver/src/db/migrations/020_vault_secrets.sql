-- Secrets that organisations keep on the server, sealed by the vault (its key lives in a file
-- beside the database, never here). One row per record identity; the same identity is the
-- associated data of the seal, so a sealed value moved to another row does not open.
-- environment is '' for records with one secret.
CREATE TABLE vault_secrets (
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    record_id TEXT NOT NULL,
    environment TEXT NOT NULL DEFAULT '',
    sealed BLOB NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (organization_id, kind, record_id, environment)
);
