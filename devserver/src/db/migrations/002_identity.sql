-- Sign-in lockout, password policies, second factor, link tokens, single sign-on and suspended
-- organisations.

-- Rebuilt to accept "suspended"; the runner turns foreign keys off around migrations, so the
-- rows that reference organisations stay.
CREATE TABLE organizations_new (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('active', 'inactive', 'suspended')),
    timezone TEXT NOT NULL,
    locale TEXT NOT NULL,
    date_format TEXT NOT NULL,
    time_format TEXT NOT NULL,
    number_format TEXT NOT NULL,
    currency TEXT NOT NULL,
    created_at TEXT NOT NULL
);
INSERT INTO organizations_new SELECT id, code, name, status, timezone, locale, date_format,
    time_format, number_format, currency, created_at FROM organizations;
DROP TABLE organizations;
ALTER TABLE organizations_new RENAME TO organizations;

ALTER TABLE users ADD COLUMN failed_attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN locked_until TEXT;

-- An organisation without a row has the defaults below.
CREATE TABLE password_policies (
    organization_id TEXT PRIMARY KEY REFERENCES organizations (id) ON DELETE CASCADE,
    min_length INTEGER NOT NULL DEFAULT 8 CHECK (min_length BETWEEN 1 AND 1024),
    require_upper INTEGER NOT NULL DEFAULT 0 CHECK (require_upper IN (0, 1)),
    require_lower INTEGER NOT NULL DEFAULT 0 CHECK (require_lower IN (0, 1)),
    require_digit INTEGER NOT NULL DEFAULT 0 CHECK (require_digit IN (0, 1)),
    require_symbol INTEGER NOT NULL DEFAULT 0 CHECK (require_symbol IN (0, 1)),
    max_attempts INTEGER NOT NULL DEFAULT 5 CHECK (max_attempts >= 1),
    lock_minutes INTEGER NOT NULL DEFAULT 15 CHECK (lock_minutes >= 1)
);

CREATE TABLE organization_security (
    organization_id TEXT PRIMARY KEY REFERENCES organizations (id) ON DELETE CASCADE,
    require_two_factor INTEGER NOT NULL DEFAULT 0 CHECK (require_two_factor IN (0, 1))
);

-- E-mail domains whose identities single sign-on accepts, in lower case.
CREATE TABLE organization_domains (
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    domain TEXT NOT NULL,
    PRIMARY KEY (organization_id, domain)
);

-- sealed_secret is encrypted with the secret box key of the settings table. Until confirmed_at
-- is set the row is an enrolment in progress. last_step is the time step of the last code
-- accepted, so that no code works twice.
CREATE TABLE user_two_factor (
    user_id TEXT PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
    sealed_secret BLOB NOT NULL,
    confirmed_at TEXT,
    last_step INTEGER,
    recovery_salt BLOB NOT NULL,
    created_at TEXT NOT NULL
);

-- code_hash is SHA-256 of the user's recovery salt followed by the normalised code.
CREATE TABLE recovery_codes (
    id INTEGER PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    code_hash BLOB NOT NULL,
    used_at TEXT
);
CREATE INDEX recovery_codes_by_user ON recovery_codes (user_id);

-- Every token below is kept as the SHA-256 of its text.
CREATE TABLE mfa_challenges (
    token_hash BLOB PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    used_at TEXT
);

CREATE TABLE link_tokens (
    token_hash BLOB PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('invite', 'reset')),
    email TEXT NOT NULL,
    organization_id TEXT REFERENCES organizations (id) ON DELETE CASCADE,
    user_id TEXT REFERENCES users (id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    used_at TEXT,
    CHECK ((kind = 'invite') = (organization_id IS NOT NULL)),
    CHECK ((kind = 'reset') = (user_id IS NOT NULL))
);
CREATE INDEX link_tokens_by_user ON link_tokens (user_id);

CREATE TABLE sso_states (
    state_hash BLOB PRIMARY KEY,
    provider TEXT NOT NULL,
    organization_code TEXT,
    page_origin TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    used_at TEXT
);
