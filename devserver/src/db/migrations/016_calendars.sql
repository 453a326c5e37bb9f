-- Business calendars: the working periods of each weekday and the holidays of an organisation,
-- against which deadlines count working time.

-- workdays_json: [ { weekday 1-7 (1 = Monday), periods: [ { start "HH:mm", end "HH:mm" } ] } ],
-- sorted by weekday. current_revision: the latest row of calendar_revisions. At most one
-- calendar per organisation is its default.
CREATE TABLE calendars (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    timezone TEXT NOT NULL,
    workdays_json TEXT NOT NULL DEFAULT '[]',
    active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1)),
    current_revision INTEGER NOT NULL DEFAULT 1 CHECK (current_revision >= 1),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX calendars_by_organization ON calendars (organization_id, name);
CREATE UNIQUE INDEX calendars_one_default ON calendars (organization_id) WHERE is_default = 1;

-- date: "YYYY-MM-DD"; a recurring holiday repeats every year on its month and day. position
-- keeps the order the list was saved in.
CREATE TABLE calendar_holidays (
    id TEXT PRIMARY KEY,
    calendar_id TEXT NOT NULL REFERENCES calendars (id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    name TEXT NOT NULL,
    recurring INTEGER NOT NULL DEFAULT 0 CHECK (recurring IN (0, 1)),
    position INTEGER NOT NULL
);
CREATE INDEX calendar_holidays_by_calendar ON calendar_holidays (calendar_id, position);

-- What a calendar was at each revision: tasks count business time with the revision they were
-- created under. holidays_json: [ { date, name, recurring } ].
CREATE TABLE calendar_revisions (
    calendar_id TEXT NOT NULL REFERENCES calendars (id) ON DELETE CASCADE,
    revision INTEGER NOT NULL CHECK (revision >= 1),
    timezone TEXT NOT NULL,
    workdays_json TEXT NOT NULL,
    holidays_json TEXT NOT NULL,
    created_at TEXT NOT NULL,
    PRIMARY KEY (calendar_id, revision)
);
