import { expect, expectAccessible, people, signIn, test } from "./support/fixtures.ts";

function crc32(bytes: Buffer): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

/** A DOCX of stored (uncompressed) parts, enough for both marker readers. */
function docx(parts: Record<string, string>): Buffer {
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  let offset = 0;
  for (const [name, text] of Object.entries(parts)) {
    const data = Buffer.from(text);
    const nameBytes = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(parts).length, 8);
  end.writeUInt16LE(Object.keys(parts).length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const run = (text: string): string => `<w:p><w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
const documentXml =
  `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document ${W}><w:body>` +
  run("Cliente: {{ cliente }}") +
  `<w:tbl><w:tr><w:tc>${run("{{row:itens}}")}</w:tc><w:tc>${run("{{itens.valor}}")}</w:tc></w:tr></w:tbl>` +
  `</w:body></w:document>`;
const contentTypes =
  '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
  '<Default Extension="xml" ContentType="application/xml"/>' +
  '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>';

test("a modeller creates a document template from a DOCX, maps its markers and sees its first version", async ({
  page,
}) => {
  test.setTimeout(60_000);
  await signIn(page, people.modeller, "/templates-de-documentos");
  await expect(page.getByRole("heading", { name: "Templates de documentos", exact: true })).toBeVisible();

  await page.getByRole("button", { name: "Novo modelo" }).first().click();
  const editor = page.getByRole("dialog", { name: "Novo modelo de documento" });
  const name = `Contrato ${String(Date.now())}`;
  await editor.getByRole("textbox", { name: /^Nome/ }).fill(name);

  const picker = editor.locator("[data-template-file]");
  await picker.setInputFiles({
    name: "quebrado.docx",
    mimeType: "application/octet-stream",
    buffer: Buffer.from("x"),
  });
  await expect(editor.getByText("O arquivo enviado não é um DOCX válido.")).toBeVisible();

  const upload = docx({ "[Content_Types].xml": contentTypes, "word/document.xml": documentXml });
  await picker.setInputFiles({
    name: "contrato.docx",
    mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    buffer: upload,
  });
  await expect(editor.getByRole("heading", { name: "Mapeamento dos marcadores" })).toBeVisible();
  await editor.getByRole("button", { name: "Criar modelo" }).click();
  await expect(
    editor.getByText("Associe todos os marcadores de valor a um campo da solicitação."),
  ).toBeVisible();

  await editor.getByRole("textbox", { name: "ID do campo da solicitação" }).fill("nome_cliente");
  await editor.getByRole("textbox", { name: "ID do campo de tabela" }).fill("itens_pedido");
  await editor.getByRole("textbox", { name: "ID da coluna" }).fill("valor_item");
  await expectAccessible(page);
  await editor.getByRole("button", { name: "Criar modelo" }).click();
  await expect(editor).toBeHidden();

  const card = page.getByRole("article").filter({ hasText: name });
  await expect(card.getByText("v1", { exact: true })).toBeVisible();
  await card.getByRole("button", { name: "Editar" }).click();
  const edit = page.getByRole("dialog", { name: "Editar modelo de documento" });
  await expect(edit.getByText("Versão atual: v1")).toBeVisible();
  await expect(edit.getByRole("button", { name: "Baixar DOCX" })).toHaveCount(1);

  // The version's file comes back as it was sent.
  const downloading = page.waitForEvent("download");
  await edit.getByRole("button", { name: "Baixar DOCX" }).click();
  const download = await downloading;
  const chunks: Buffer[] = [];
  for await (const chunk of await download.createReadStream()) chunks.push(chunk as Buffer);
  expect(Buffer.concat(chunks).equals(upload)).toBe(true);
});
