-- Fill rules of a version's form (one JSON document per version) and the field states each flow
-- step applies to the form.
ALTER TABLE app_versions ADD COLUMN autofill_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE app_versions ADD COLUMN autofill_updated_at TEXT;

CREATE TABLE step_field_rules (
    version_id TEXT NOT NULL REFERENCES app_versions (id) ON DELETE CASCADE,
    step_id TEXT NOT NULL,
    fields_json TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (version_id, step_id)
);
