-- Data sources that form fields offer: a fixed list kept in the definition, or a resolver of
-- this server named by a dynamic one. items_json is [ { id, label, data? } ] (empty for dynamic
-- sources); params_json is [ { name, fromFieldId } ]; resolver is NULL for fixed sources.
CREATE TABLE data_sources (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('fixed', 'dynamic')),
    items_json TEXT NOT NULL DEFAULT '[]',
    resolver TEXT,
    params_json TEXT NOT NULL DEFAULT '[]',
    active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    CHECK ((type = 'dynamic') = (resolver IS NOT NULL))
);
CREATE INDEX data_sources_by_organization ON data_sources (organization_id, name);

-- The supplier registry that the fornecedores_demo resolver stands in for: fictitious suppliers
-- (e-mails under example.com), the same for every organisation. category is lower case.
CREATE TABLE demo_suppliers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    tax_id TEXT NOT NULL,
    email TEXT NOT NULL,
    city TEXT NOT NULL
);
CREATE INDEX demo_suppliers_by_category ON demo_suppliers (category, name);

INSERT INTO demo_suppliers (id, name, category, tax_id, email, city) VALUES
    ('forn-001', 'Papelaria Horizonte', 'materiais', '11.222.333/0001-81',
     'vendas@papelaria-horizonte.example.com', 'Campinas'),
    ('forn-002', 'Móveis Ipê Escritórios', 'materiais', '22.333.444/0001-81',
     'contato@moveis-ipe.example.com', 'São Paulo'),
    ('forn-003', 'Limpeza Aurora', 'servicos', '33.444.555/0001-81',
     'comercial@limpeza-aurora.example.com', 'Belo Horizonte'),
    ('forn-004', 'Vigilância Sentinela', 'servicos', '44.555.666/0001-81',
     'propostas@sentinela.example.com', 'Curitiba'),
    ('forn-005', 'Nuvem Clara Tecnologia', 'tecnologia', '55.666.777/0001-81',
     'vendas@nuvem-clara.example.com', 'Florianópolis'),
    ('forn-006', 'Código Ágil Sistemas', 'tecnologia', '66.777.888/0001-81',
     'contato@codigo-agil.example.com', 'Recife'),
    ('forn-007', 'Rede Ótica Telecom', 'tecnologia', '77.888.999/0001-81',
     'empresas@rede-otica.example.com', 'Porto Alegre'),
    ('forn-008', 'Rumo Viagens Corporativas', 'viagens', '88.999.000/0001-98',
     'reservas@rumo-viagens.example.com', 'Rio de Janeiro'),
    ('forn-009', 'Hotel Estação Central', 'viagens', '99.000.111/0001-65',
     'eventos@estacao-central.example.com', 'Brasília'),
    ('forn-010', 'Gráfica Estrela', 'materiais', '10.111.213/0001-44',
     'orcamentos@grafica-estrela.example.com', 'Salvador');
