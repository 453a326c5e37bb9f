// The coercions the records of this folder read with.

export { idOf, isRecord, listOf, oneOf, recordOf, textOf, trimmedOrAbsent } from "../../kit/read";
