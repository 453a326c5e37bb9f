-- DOCX document templates and their immutable versions. A template's versions keep their files
-- as the versions of one file record (owner type "document_template"); file_id is set with the
-- first version. outputs is a comma-separated list of "pdf" and "docx".
CREATE TABLE document_templates (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT NOT NULL,
    application_id TEXT,
    outputs TEXT NOT NULL,
    current_version INTEGER NOT NULL DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1,
    file_id TEXT REFERENCES files (id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX document_templates_by_organization ON document_templates (organization_id, name);

-- placeholders and tables are the JSON lists of the version's mapping.
CREATE TABLE document_template_versions (
    id TEXT PRIMARY KEY,
    template_id TEXT NOT NULL REFERENCES document_templates (id) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    file_id TEXT NOT NULL,
    file_version INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    placeholders TEXT NOT NULL,
    tables TEXT NOT NULL,
    created_by TEXT NOT NULL,
    created_at TEXT NOT NULL,
    UNIQUE (template_id, version)
);
