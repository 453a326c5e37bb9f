-- What people do on their tasks beside the engine's own records: the ticks of checklist items
-- (the items are the step's config) and the action that completed a task.

-- The last change of each item: who ticked or unticked it, and when.
CREATE TABLE task_checklist_ticks (
    task_id TEXT NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
    item_id TEXT NOT NULL,
    checked INTEGER NOT NULL CHECK (checked IN (0, 1)),
    changed_by TEXT REFERENCES users (id) ON DELETE SET NULL,
    changed_at TEXT NOT NULL,
    PRIMARY KEY (task_id, item_id)
);

-- The actions taken on a task as they were configured when taken, numbered from 1 (a task sent
-- back to an earlier step and resumed has one for each time); signature_evidence_id names the
-- evidence of a signed action.
CREATE TABLE task_decisions (
    task_id TEXT NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
    sequence INTEGER NOT NULL CHECK (sequence >= 1),
    action_id TEXT NOT NULL,
    action_type TEXT NOT NULL,
    label TEXT NOT NULL,
    result_json TEXT NOT NULL DEFAULT 'null',
    justification TEXT NOT NULL DEFAULT '',
    user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
    signature_evidence_id TEXT,
    at TEXT NOT NULL,
    PRIMARY KEY (task_id, sequence)
);
