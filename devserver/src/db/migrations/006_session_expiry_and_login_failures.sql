-- Session lifetimes.

-- A session ends at expires_at. signed_in_at is when the person signed in: a switch of
-- organisation opens a new session but carries it over, so the lifetime always counts from the
-- sign-in. Sessions opened before lifetimes existed have no expiry and end here.
ALTER TABLE sessions ADD COLUMN signed_in_at TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN expires_at TEXT NOT NULL DEFAULT '';
UPDATE sessions SET signed_in_at = created_at;

-- Minutes a session started in the organisation lasts; NULL: the server's default.
ALTER TABLE organization_security ADD COLUMN session_ttl_minutes INTEGER
    CHECK (session_ttl_minutes BETWEEN 60 AND 43200);
