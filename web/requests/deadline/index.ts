// Deadline states, texts and records, and the wall-clock input conversion, without the badge (see ../components).
export * from "./model";
export * from "./wallClock";
