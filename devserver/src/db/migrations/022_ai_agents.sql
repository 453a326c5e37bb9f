-- AI providers: an organisation's accounts with language-model suppliers (at most two per
-- organisation, checked when one is created). The supplier's key is sealed in vault_secrets
-- (kind 'ai_provider'), never here. models_json: [{id, label, enabled, inputPricePer1k,
-- outputPricePer1k}].
CREATE TABLE ai_providers (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    supplier TEXT NOT NULL,
    name TEXT NOT NULL,
    models_json TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX ai_providers_by_organization ON ai_providers (organization_id, name);

-- AI agents: one call to a model of a provider. revision grows with every save.
CREATE TABLE agents (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    slug TEXT NOT NULL,
    name TEXT NOT NULL,
    instructions TEXT NOT NULL,
    provider_id TEXT NOT NULL REFERENCES ai_providers (id),
    model TEXT NOT NULL,
    inputs_json TEXT NOT NULL,
    output_schema_json TEXT,
    on_failure_json TEXT NOT NULL,
    limits_json TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1,
    revision INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE (organization_id, slug)
);
CREATE INDEX agents_by_organization ON agents (organization_id, name);

-- One row per provider call an agent made or was refused by its limits. Texts are redacted
-- before they are stored; sequence orders runs recorded within the same second.
CREATE TABLE agent_executions (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    agent_id TEXT NOT NULL REFERENCES agents (id) ON DELETE CASCADE,
    agent_name TEXT NOT NULL,
    agent_revision INTEGER NOT NULL,
    config_json TEXT NOT NULL,
    input_json TEXT NOT NULL,
    output_json TEXT,
    valid INTEGER NOT NULL,
    input_tokens INTEGER NOT NULL,
    output_tokens INTEGER NOT NULL,
    cost_nanos INTEGER NOT NULL, -- the estimated cost in billionths of the currency unit
    estimated INTEGER NOT NULL,
    status TEXT NOT NULL,
    error TEXT,
    limit_name TEXT,
    request_id TEXT,
    request_number TEXT,
    task_id TEXT,
    at TEXT NOT NULL,
    sequence INTEGER NOT NULL
);
CREATE INDEX agent_executions_by_agent ON agent_executions (organization_id, agent_id, at);
CREATE INDEX agent_executions_by_time ON agent_executions (organization_id, at, sequence);
