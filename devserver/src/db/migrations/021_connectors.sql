-- Connectors: outside HTTP APIs that service steps call, each with a base URL and an
-- authentication type per environment. Credentials are never here: they are sealed in
-- vault_secrets under (organisation, 'connector', connector id, environment).
CREATE TABLE connectors (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    slug TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    homolog_base_url TEXT NOT NULL,
    homolog_auth_type TEXT NOT NULL,
    production_base_url TEXT NOT NULL,
    production_auth_type TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE (organization_id, slug)
);
CREATE INDEX connectors_by_organization ON connectors (organization_id, name);

-- The operations of a connector. query_json and headers_json are [ {name, value} ];
-- inputs_json is [ {name, type, required} ]; outputs_json is [ {name, type, required, jsonPath} ].
CREATE TABLE connector_operations (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    connector_id TEXT NOT NULL REFERENCES connectors (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    method TEXT NOT NULL,
    path TEXT NOT NULL,
    query_json TEXT NOT NULL DEFAULT '[]',
    headers_json TEXT NOT NULL DEFAULT '[]',
    body_template TEXT NOT NULL DEFAULT '',
    timeout_ms INTEGER NOT NULL,
    inputs_json TEXT NOT NULL DEFAULT '[]',
    outputs_json TEXT NOT NULL DEFAULT '[]',
    is_write INTEGER NOT NULL DEFAULT 0 CHECK (is_write IN (0, 1)),
    verify_operation_id TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX connector_operations_by_connector ON connector_operations (connector_id, name);

-- One row per call of an operation (tests and service steps). The snapshots are stored already
-- redacted with the connector's secrets.
CREATE TABLE connector_executions (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    connector_id TEXT NOT NULL,
    operation_id TEXT NOT NULL,
    operation_name TEXT NOT NULL,
    environment TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('success', 'error', 'uncertain')),
    attempt INTEGER NOT NULL,
    at TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    source TEXT NOT NULL CHECK (source IN ('test', 'request')),
    request_id TEXT,
    element_id TEXT,
    request_json TEXT NOT NULL,
    response_json TEXT,
    output_json TEXT,
    error_json TEXT,
    verification_json TEXT,
    -- The order of recording: newest first even within one second.
    seq INTEGER NOT NULL UNIQUE
);
CREATE INDEX connector_executions_by_organization ON connector_executions (organization_id, seq);
