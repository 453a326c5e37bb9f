-- Files attached to an owner (a request draft, later a request), their versions and the steps
-- that used a version. The bytes are in the file store beside the database, named by their
-- SHA-256; a row never names a path.

-- What files are attached to before the request exists: its start form, while it is filled.
CREATE TABLE request_drafts (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    created_by TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    created_at TEXT NOT NULL
);
CREATE INDEX request_drafts_by_age ON request_drafts (created_at);

-- owner_type and owner_id name the record the file belongs to; field_id is null for the
-- owner's own attachments. name is the current version's.
CREATE TABLE files (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    owner_type TEXT NOT NULL,
    owner_id TEXT NOT NULL,
    field_id TEXT,
    name TEXT NOT NULL,
    current_version INTEGER NOT NULL,
    created_by TEXT REFERENCES users (id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX files_by_owner ON files (organization_id, owner_type, owner_id, field_id);

CREATE TABLE file_versions (
    file_id TEXT NOT NULL REFERENCES files (id) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    name TEXT NOT NULL,
    size INTEGER NOT NULL,
    content_type TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    status TEXT NOT NULL,
    uploaded_by TEXT REFERENCES users (id) ON DELETE SET NULL,
    uploaded_at TEXT NOT NULL,
    PRIMARY KEY (file_id, version)
);
CREATE INDEX file_versions_by_sha256 ON file_versions (sha256);

-- A step in which one exact version was used (a decision, an approval, a signature, a task).
CREATE TABLE file_usages (
    id INTEGER PRIMARY KEY,
    file_id TEXT NOT NULL,
    version INTEGER NOT NULL,
    kind TEXT NOT NULL,
    task_id TEXT NOT NULL,
    at TEXT NOT NULL,
    FOREIGN KEY (file_id, version) REFERENCES file_versions (file_id, version) ON DELETE CASCADE
);
CREATE INDEX file_usages_by_version ON file_usages (file_id, version);
