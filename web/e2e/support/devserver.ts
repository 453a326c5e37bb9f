import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";

const repository = fileURLToPath(new URL("../../../", import.meta.url));

/** The development server binary under test: VARNEL_DEVSERVER_BIN, else the test build's. */
function devserverBinary(): string {
  const configured = process.env["VARNEL_DEVSERVER_BIN"];
  const binary =
    configured !== undefined && configured !== ""
      ? configured
      : `${repository}build/test/devserver/varnel-devserver`;
  if (!existsSync(binary)) {
    throw new Error(
      `Servidor de desenvolvimento não encontrado em ${binary}: rode scripts/test ou scripts/build.`,
    );
  }
  return binary;
}

export interface Devserver {
  readonly url: string;
  stop(): Promise<void>;
}

/** Starts a development server on a free port with a fresh in-memory database serving dist/. */
export async function startDevserver(): Promise<Devserver> {
  const child: ChildProcess = spawn(
    devserverBinary(),
    [
      "--port",
      "0",
      "--db",
      ":memory:",
      "--web",
      `${repository}dist`,
      "--fast-hash",
      "--job-retry-seconds",
      "1",
    ],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let errors = "";
  child.stderr?.on("data", (chunk: Buffer) => {
    errors += chunk.toString();
  });
  const url = await new Promise<string>((resolve, reject) => {
    let output = "";
    const timer = setTimeout(() => {
      reject(new Error(`o servidor não respondeu a tempo\n${errors}`));
    }, 20_000);
    child.stdout?.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const found = /ouvindo em (http:\/\/\S+)/.exec(output);
      if (found?.[1] !== undefined) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`o servidor terminou com o código ${String(code)}\n${errors}`));
    });
  });
  return {
    url,
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null) {
          resolve();
          return;
        }
        child.once("exit", () => {
          resolve();
        });
        child.kill("SIGTERM");
      }),
  };
}
