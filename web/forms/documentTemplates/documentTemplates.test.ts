import { describe, expect, it } from "vitest";
import { ApiError, type ApiRequestOptions } from "../../core";
import type { TransportAnswer, TransportRequest } from "../attachments/upload";
import type { Marker } from "./docx";
import { CREATED_WITHOUT_VERSION, DocumentTemplatesScreen, templateQuery } from "./documentTemplates.svelte";

interface Call {
  path: string;
  options: ApiRequestOptions;
}

function server(answer: (path: string, options: ApiRequestOptions) => unknown) {
  const calls: Call[] = [];
  const request = (path: string, options: ApiRequestOptions = {}): Promise<unknown> => {
    calls.push({ path, options });
    try {
      return Promise.resolve(answer(path, options));
    } catch (error) {
      return Promise.reject(error as Error);
    }
  };
  return { calls, request };
}

const denied = (): ApiError =>
  new ApiError({ status: 403, code: "forbidden", message: "Proibido", rawPayload: null });

function file(name: string): File {
  return new File(["x"], name);
}

const markers: Marker[] = [
  { raw: "cliente", kind: "value", key: "cliente" },
  { raw: "itens.valor", kind: "cell", key: "itens", column: "valor" },
];

describe("templateQuery", () => {
  it("sends only known, non-empty filters", () => {
    expect(templateQuery({ q: "  contrato ", format: "html", active: "sim", applicationId: " " })).toEqual({
      q: "contrato",
    });
    expect(templateQuery({ format: "pdf", active: "false", applicationId: "app1" })).toEqual({
      format: "pdf",
      active: "false",
      applicationId: "app1",
    });
  });
});

describe("DocumentTemplatesScreen", () => {
  it("creates once, and after a failed upload retries the upload against the created template", async () => {
    const uploads: TransportRequest[] = [];
    let uploadFails = true;
    const transport = (req: TransportRequest): Promise<TransportAnswer> => {
      uploads.push(req);
      if (uploadFails)
        return Promise.resolve({ status: 500, text: '{"error":{"code":"x","message":"Falhou"}}' });
      return Promise.resolve({
        status: 201,
        text: JSON.stringify({ id: "v1", templateId: "t1", version: 1 }),
      });
    };
    const api = server((path, options) => {
      if (options.method === "POST")
        return { id: "t1", name: "Contrato", outputs: ["pdf"], currentVersion: 0, active: true };
      if (options.method === "PUT")
        return { id: "t1", name: "Contrato", outputs: ["pdf"], currentVersion: 0, active: true };
      return path.endsWith("/paginator") ? { totalPages: 1 } : [];
    });
    const screen = new DocumentTemplatesScreen({
      request: api.request,
      transport,
      readMarkers: () => Promise.resolve(markers),
    });
    screen.showNew();
    screen.draft.name = " Contrato ";
    await screen.submit();
    expect(screen.message).toBe("Selecione o arquivo DOCX do modelo.");

    await screen.chooseFile(file("contrato.docx"));
    await screen.submit();
    expect(screen.message).toBe("Associe todos os marcadores de valor a um campo da solicitação.");
    expect(screen.mapping?.tables).toEqual([
      { key: "itens", tableFieldId: "", columns: [{ key: "valor", columnId: "" }] },
    ]);
    screen.mapping = {
      placeholders: [{ key: "cliente", source: " campo_cliente ", required: false }],
      tables: [{ key: "itens", tableFieldId: "tabela", columns: [{ key: "valor", columnId: "col" }] }],
    };

    await screen.submit();
    expect(screen.message).toBe("Falhou");
    expect(screen.notice).toBe(CREATED_WITHOUT_VERSION);
    expect(screen.dialogOpen).toBe(true);

    uploadFails = false;
    await screen.submit();
    expect(screen.dialogOpen).toBe(false);
    const writes = api.calls.filter((call) => call.options.method !== undefined);
    expect(writes.map((call) => `${String(call.options.method)} ${call.path}`)).toEqual([
      "POST /document-templates",
      "PUT /document-templates/t1",
    ]);
    expect(writes[0]?.options.body).toEqual({
      name: "Contrato",
      description: "",
      applicationId: "",
      outputs: ["pdf", "docx"],
    });
    expect(uploads).toHaveLength(2);
    expect(uploads[0]?.url).toMatch(/\/document-templates\/t1\/versions$/);
    expect(uploads[0]?.headers["Idempotency-Key"]).toBe(uploads[1]?.headers["Idempotency-Key"]);
    const body = (await uploads[1]?.body.text()) ?? "";
    expect(body).toContain('name="mapping"');
    expect(body).toContain(
      JSON.stringify({
        placeholders: [{ key: "cliente", source: "campo_cliente", required: false }],
        tables: [{ key: "itens", tableFieldId: "tabela", columns: [{ key: "valor", columnId: "col" }] }],
      }),
    );
    expect(body.indexOf('name="mapping"')).toBeLessThan(body.indexOf('name="file"'));
  });

  it("keeps the latest file choice, drops a refused file and keeps the current version's mapping", async () => {
    const pending: Record<string, (value: Marker[]) => void> = {};
    const detail = {
      id: "t1",
      name: "Contrato",
      outputs: ["docx"],
      currentVersion: 1,
      active: true,
      version: {
        id: "v1",
        version: 1,
        placeholders: [{ key: "cliente", source: "c1", required: true }],
        tables: [],
      },
    };
    const api = server((path) =>
      path === "/document-templates/t1" ? detail : path.endsWith("paginator") ? {} : [],
    );
    const screen = new DocumentTemplatesScreen({
      request: api.request,
      readMarkers: (f) => {
        if (f.name === "ruim.docx") return Promise.reject(new Error("O pacote DOCX não pode ser lido."));
        return new Promise((resolve) => (pending[f.name] = resolve));
      },
    });
    await screen.showEdit("t1");
    expect(screen.isNew).toBe(false);
    const first = screen.chooseFile(file("a.docx"));
    const second = screen.chooseFile(file("b.docx"));
    pending["b.docx"]?.(markers.slice(0, 1));
    await second;
    pending["a.docx"]?.(markers);
    await first;
    expect(screen.file?.name).toBe("b.docx");
    expect(screen.mapping).toEqual({
      placeholders: [{ key: "cliente", source: "c1", required: true }],
      tables: [],
    });

    await screen.chooseFile(file("ruim.docx"));
    expect(screen.fileError).toBe("O pacote DOCX não pode ser lido.");
    expect(screen.file).toBeNull();
    expect(screen.mapping).toBeNull();
  });

  it.each([
    [denied(), "Acesso negado: você não tem permissão para editar este modelo."],
    [new Error("boom"), "Não foi possível abrir o modelo."],
  ])("tells why a template could not be opened", async (error, message) => {
    const api = server(() => {
      throw error;
    });
    const screen = new DocumentTemplatesScreen({ request: api.request });
    await screen.showEdit("t1");
    expect(screen.openError).toBe(message);
    expect(screen.dialogOpen).toBe(false);
  });

  it("shows the refused versions list and download with their own messages", async () => {
    const api = server((path) => {
      if (path.includes("/versions")) throw denied();
      return { id: "t1", name: "Contrato", outputs: ["pdf"], currentVersion: 1, active: true };
    });
    const downloads: unknown[][] = [];
    const screen = new DocumentTemplatesScreen({
      request: api.request,
      download: (...args) => {
        downloads.push(args);
        return Promise.reject(denied());
      },
    });
    await screen.showEdit("t1");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(screen.versions?.error).toBe(
      "Acesso negado: você não tem permissão para ver as versões deste modelo.",
    );
    await screen.download({
      id: "v1",
      templateId: "t1",
      version: 1,
      file: { fileId: "f9", version: 2, sha256: "" },
      placeholders: [],
      tables: [],
      createdBy: "",
      createdAt: "",
    });
    expect(downloads[0]?.slice(0, 2)).toEqual(["f9", 2]);
    expect(screen.downloadError).toBe("Acesso negado: você não tem permissão para baixar este arquivo.");
  });
});
