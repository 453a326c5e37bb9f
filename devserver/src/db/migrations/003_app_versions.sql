-- Numbered versions of an application, each owning a form and a flow (JSON documents with a
-- revision counter that a save must match).
CREATE TABLE app_versions (
    id TEXT PRIMARY KEY,
    application_id TEXT NOT NULL REFERENCES applications (id) ON DELETE CASCADE,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    number INTEGER NOT NULL CHECK (number >= 1),
    status TEXT NOT NULL DEFAULT 'draft'
        CHECK (status IN ('draft', 'published', 'unpublished', 'retired')),
    change_description TEXT NOT NULL DEFAULT '',
    based_on_version_id TEXT REFERENCES app_versions (id) ON DELETE SET NULL,
    created_by TEXT REFERENCES users (id) ON DELETE SET NULL,
    is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1)),
    created_at TEXT NOT NULL,
    published_at TEXT,
    form_json TEXT NOT NULL DEFAULT '{"fields":[],"groups":[]}',
    form_revision INTEGER NOT NULL DEFAULT 0 CHECK (form_revision >= 0),
    form_updated_at TEXT,
    flow_json TEXT NOT NULL DEFAULT '{}',
    flow_revision INTEGER NOT NULL DEFAULT 0 CHECK (flow_revision >= 0),
    UNIQUE (application_id, number)
);
CREATE INDEX app_versions_by_organization ON app_versions (organization_id, application_id);
