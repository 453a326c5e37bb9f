-- Session lifetimes, and the failed sign-ins of logins that match no account.

-- A session ends at expires_at. signed_in_at is when the person signed in: a switch of
-- organisation opens a new session but carries it over, so the lifetime always counts from the
-- sign-in. Sessions opened before lifetimes existed have no expiry and end here.
ALTER TABLE sessions ADD COLUMN signed_in_at TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN expires_at TEXT NOT NULL DEFAULT '';
UPDATE sessions SET signed_in_at = created_at;

-- Minutes a session started in the organisation lasts; NULL: the server's default.
ALTER TABLE organization_security ADD COLUMN session_ttl_minutes INTEGER
    CHECK (session_ttl_minutes BETWEEN 60 AND 43200);

-- Counted and locked like an account (users.failed_attempts, users.locked_until), so that the
-- lock does not tell which logins exist. login is trimmed and in lower case. A row goes once
-- expires_at has passed, and beyond a cap the rows that are not locked go first, so that
-- made-up logins cannot grow the table without bound.
CREATE TABLE unknown_login_failures (
    login TEXT PRIMARY KEY,
    failed_attempts INTEGER NOT NULL,
    locked_until TEXT,
    expires_at TEXT NOT NULL
);
CREATE INDEX unknown_login_failures_by_expiry ON unknown_login_failures (expires_at);
