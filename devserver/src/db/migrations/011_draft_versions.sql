-- The version whose start form a draft is filled for: its file fields set the limits of the
-- files attached to it. NULL for a draft made without one, which takes no file of a field.
ALTER TABLE request_drafts ADD COLUMN version_id TEXT REFERENCES app_versions (id) ON DELETE CASCADE;
