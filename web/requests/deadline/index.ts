// Deadline states, texts and records, without the badge (see ../components).
export * from "./model";
