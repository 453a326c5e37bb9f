// The decoding test runs external tools from Node, but the page's program deliberately has no Node types (they
// would leak `process`, `Buffer` and Node's timer types into browser code). Just what that test calls.

declare module "node:child_process" {
  interface SpawnSyncResult {
    status: number | null;
    stdout: Uint8Array;
    stderr: Uint8Array;
    error?: Error;
  }
  export function spawnSync(command: string, args: readonly string[]): SpawnSyncResult;
}

declare module "node:fs" {
  export function mkdtempSync(prefix: string): string;
  export function rmSync(path: string, options: { recursive: boolean; force: boolean }): void;
  export function writeFileSync(path: string, data: string): void;
}

declare module "node:os" {
  export function tmpdir(): string;
}

declare module "node:path" {
  export function join(...parts: string[]): string;
}
