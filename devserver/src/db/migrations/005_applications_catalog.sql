-- Applications as the modelling screens manage them (code, category, maintainers, publication,
-- the catalogue's version selection), categories, templates, teams and roles, who may start
-- requests on a version (audiences) and a version's public access.

CREATE TABLE categories (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX categories_by_organization ON categories (organization_id, name);

-- code is trimmed and lower-cased before it is stored; rows made before codes existed keep the
-- part of their id after "app-".
ALTER TABLE applications ADD COLUMN code TEXT;
ALTER TABLE applications ADD COLUMN description TEXT NOT NULL DEFAULT '';
ALTER TABLE applications ADD COLUMN category_id TEXT REFERENCES categories (id) ON DELETE SET NULL;
ALTER TABLE applications ADD COLUMN status TEXT NOT NULL DEFAULT 'draft'
    CHECK (status IN ('draft', 'published', 'unpublished'));
ALTER TABLE applications ADD COLUMN version_selection TEXT NOT NULL DEFAULT 'default'
    CHECK (version_selection IN ('default', 'explicit'));
-- [ { type, elementId, message } ] left to configure after creation from a template.
ALTER TABLE applications ADD COLUMN pending_config_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE applications ADD COLUMN template_id TEXT;
ALTER TABLE applications ADD COLUMN created_at TEXT NOT NULL DEFAULT '';
ALTER TABLE applications ADD COLUMN updated_at TEXT NOT NULL DEFAULT '';

UPDATE applications SET code = substr(id, 5)
    WHERE code IS NULL AND id LIKE 'app-%' AND length(id) BETWEEN 6 AND 68;
UPDATE applications SET status = 'published' WHERE EXISTS (
    SELECT 1 FROM app_versions v WHERE v.application_id = applications.id
    AND v.status = 'published');
CREATE UNIQUE INDEX applications_by_code ON applications (organization_id, code);

CREATE TABLE application_maintainers (
    application_id TEXT NOT NULL REFERENCES applications (id) ON DELETE CASCADE,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (application_id, user_id)
);

-- payload_json is the drawing: { form?, flow?, fillRules?, stepRules? }.
CREATE TABLE templates (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL CHECK (kind IN ('application', 'flow', 'form')),
    active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    application_id TEXT REFERENCES applications (id) ON DELETE SET NULL,
    version_id TEXT REFERENCES app_versions (id) ON DELETE SET NULL,
    payload_json TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX templates_by_organization ON templates (organization_id, name);

ALTER TABLE app_versions ADD COLUMN published_by TEXT REFERENCES users (id) ON DELETE SET NULL;

CREATE TABLE teams (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    created_at TEXT NOT NULL
);
CREATE INDEX teams_by_organization ON teams (organization_id, name);

CREATE TABLE team_members (
    team_id TEXT NOT NULL REFERENCES teams (id) ON DELETE CASCADE,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    PRIMARY KEY (team_id, user_id)
);
CREATE INDEX team_members_by_user ON team_members (user_id);

CREATE TABLE roles (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    created_at TEXT NOT NULL
);
CREATE INDEX roles_by_organization ON roles (organization_id, name);

CREATE TABLE role_members (
    role_id TEXT NOT NULL REFERENCES roles (id) ON DELETE CASCADE,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    PRIMARY KEY (role_id, user_id)
);
CREATE INDEX role_members_by_user ON role_members (user_id);

ALTER TABLE access_groups ADD COLUMN description TEXT NOT NULL DEFAULT '';
ALTER TABLE access_groups ADD COLUMN active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1));

-- A group may name whole teams and roles besides people.
CREATE TABLE access_group_teams (
    group_id TEXT NOT NULL REFERENCES access_groups (id) ON DELETE CASCADE,
    team_id TEXT NOT NULL REFERENCES teams (id) ON DELETE CASCADE,
    PRIMARY KEY (group_id, team_id)
);

CREATE TABLE access_group_roles (
    group_id TEXT NOT NULL REFERENCES access_groups (id) ON DELETE CASCADE,
    role_id TEXT NOT NULL REFERENCES roles (id) ON DELETE CASCADE,
    PRIMARY KEY (group_id, role_id)
);

-- Who may start requests on a version, in the order given. subject_id is NULL only for 'all'.
CREATE TABLE version_audiences (
    version_id TEXT NOT NULL REFERENCES app_versions (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('all', 'user', 'team', 'role', 'group')),
    subject_id TEXT,
    PRIMARY KEY (version_id, position),
    CHECK ((type = 'all') = (subject_id IS NULL))
);

-- The public form of a version, as the page writes it: { enabled, identification,
-- sharedFieldIds, sharedDocuments, allowAttachments }.
CREATE TABLE version_public_access (
    version_id TEXT PRIMARY KEY REFERENCES app_versions (id) ON DELETE CASCADE,
    config_json TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
