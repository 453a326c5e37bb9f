// Idempotency keys for writes that may be retried: the server replays the first answer for a repeated key with
// the same body, so a retry must reuse the key and an edited body must not.

import { sortKeysDeep } from "../core/read";

export const IDEMPOTENCY_HEADER = "Idempotency-Key";

const MAX_UUID_LENGTH = 128;

export interface RandomSource {
  readonly crypto?: {
    readonly randomUUID?: () => string;
    readonly getRandomValues?: <T extends Uint8Array>(array: T) => T;
  };
  readonly random: () => number;
}

function browserRandom(): RandomSource {
  return { crypto: globalThis.crypto, random: Math.random };
}

function randomBytes(source: RandomSource): Uint8Array {
  const bytes = new Uint8Array(16);
  const getRandomValues = source.crypto?.getRandomValues;
  if (typeof getRandomValues === "function") {
    getRandomValues.call(source.crypto, bytes);
    return bytes;
  }
  for (let index = 0; index < bytes.length; index += 1) {
    bytes[index] = Math.floor(source.random() * 256) & 0xff;
  }
  return bytes;
}

export function newIdempotencyKey(source: RandomSource = browserRandom()): string {
  const randomUUID = source.crypto?.randomUUID;
  if (typeof randomUUID === "function") {
    const uuid: unknown = randomUUID.call(source.crypto);
    if (typeof uuid === "string" && uuid !== "" && uuid.length <= MAX_UUID_LENGTH) {
      return uuid;
    }
  }
  return Array.from(randomBytes(source), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

/**
 * The body as JSON with object members sorted at every depth, so two bodies that differ only in member order
 * share a fingerprint. "undefined" when the value has no JSON form.
 */
// The library type says `string`, but values without a JSON form give undefined.
const stringify: (value: unknown) => string | undefined = JSON.stringify;

export function canonicalText(value: unknown): string {
  let json: string | undefined;
  try {
    json = stringify(value);
  } catch {
    // Cycles and BigInt values have no JSON form.
    return "undefined";
  }
  if (json === undefined) {
    return "undefined";
  }
  return JSON.stringify(sortKeysDeep(JSON.parse(json)));
}

export interface IdempotencyAttempt {
  readonly attempt: number;
  readonly key: string;
  readonly fingerprint?: string;
}

/** One per form or action. */
export class IdempotencyKeeper {
  #current: IdempotencyAttempt | null = null;
  readonly #newKey: () => string;

  constructor(newKey: () => string = newIdempotencyKey) {
    this.#newKey = newKey;
  }

  get current(): IdempotencyAttempt | null {
    return this.#current;
  }

  /** Call before each write with the canonical text of its body. */
  begin(fingerprint?: string): IdempotencyAttempt {
    const current = this.#current;
    let next: IdempotencyAttempt;
    if (current === null) {
      next = this.#fresh(1, fingerprint);
    } else if (fingerprint !== undefined && fingerprint !== current.fingerprint) {
      next = this.#fresh(current.attempt + 1, fingerprint);
    } else {
      next = current;
    }
    this.#current = next;
    return next;
  }

  /** The same key once more, for a write repeated as it was. */
  retry(): IdempotencyAttempt {
    const current = this.#current;
    if (current === null) {
      return this.begin();
    }
    this.#current = { ...current, attempt: current.attempt + 1 };
    return this.#current;
  }

  /** After a success: the next write is a new one and gets a new key. */
  finish(): void {
    this.#current = null;
  }

  #fresh(attempt: number, fingerprint: string | undefined): IdempotencyAttempt {
    const key = this.#newKey();
    return fingerprint === undefined ? { attempt, key } : { attempt, key, fingerprint };
  }
}
