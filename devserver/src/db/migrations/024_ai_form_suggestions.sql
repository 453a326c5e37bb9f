-- Field suggestions an AI provider made for the form of a draft version. fields_json: the
-- checked list [{tempId, type, label, groupLabel, validations, options}], tempIds unique.
CREATE TABLE ai_form_suggestions (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    version_id TEXT NOT NULL REFERENCES app_versions (id) ON DELETE CASCADE,
    provider_id TEXT NOT NULL REFERENCES ai_providers (id),
    model TEXT NOT NULL,
    created_by TEXT NOT NULL,
    fields_json TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX ai_form_suggestions_by_version ON ai_form_suggestions (organization_id, version_id);

-- Provider calls made outside agent runs (agent runs keep theirs in agent_executions): every
-- call counts, the ones whose answer was refused too. cost_nanos as in agent_executions.
CREATE TABLE ai_provider_calls (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    provider_id TEXT NOT NULL REFERENCES ai_providers (id),
    model TEXT NOT NULL,
    purpose TEXT NOT NULL,
    subject_id TEXT NOT NULL,
    status TEXT NOT NULL,
    error TEXT,
    input_tokens INTEGER NOT NULL,
    output_tokens INTEGER NOT NULL,
    cost_nanos INTEGER NOT NULL,
    estimated INTEGER NOT NULL,
    at TEXT NOT NULL
);
CREATE INDEX ai_provider_calls_by_provider ON ai_provider_calls (organization_id, provider_id, at);
