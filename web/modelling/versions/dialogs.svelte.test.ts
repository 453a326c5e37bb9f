import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../core";
import { normalizeApplication } from "../applications/model";
import { normalizeFlowVersion } from "./model";
import { normalizeFlowValidation } from "../model";
import { AudiencesDialogState } from "./audiencesDialog.svelte";
import { PublishDialogState } from "./publishDialog.svelte";
import { versionButtons } from "./versionsPage.svelte";

const application = normalizeApplication({ id: "app-1", name: "Compras", versionSelection: "default" });
const draft = normalizeFlowVersion({ id: "v1", number: 1, status: "draft", audiences: [{ type: "all" }] });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function audiencesHarness() {
  const saveAudiences = vi.fn(() => Promise.resolve(draft));
  const updateApplication = vi.fn(() => Promise.resolve(application));
  const dialog = new AudiencesDialogState({
    options: () =>
      Promise.resolve({ user: [{ id: "u1", name: "Ana" }], team: [{ id: "t1", name: "Compras" }] }),
    published: () => Promise.resolve([]),
    saveAudiences,
    updateApplication,
  });
  return { dialog, saveAudiences, updateApplication };
}

describe("AudiencesDialogState", () => {
  it("saving without changing the selection does not touch the application", async () => {
    const { dialog, saveAudiences, updateApplication } = audiencesHarness();
    await dialog.show(draft, application);
    dialog.chooseType("team");
    dialog.choice = "t1";
    dialog.add();
    expect(await dialog.save()).toBe(true);
    expect(saveAudiences).toHaveBeenCalledWith("v1", [{ type: "team", id: "t1" }]);
    expect(updateApplication).not.toHaveBeenCalled();
  });

  it("a changed selection is written on the application with its other fields", async () => {
    const { dialog, updateApplication } = audiencesHarness();
    await dialog.show(draft, application);
    dialog.selection = "explicit";
    await dialog.save();
    expect(updateApplication).toHaveBeenCalledWith(
      "app-1",
      expect.objectContaining({ name: "Compras", versionSelection: "explicit" }),
    );
  });

  it("leaves out of the picker the lists that failed and warns about them", async () => {
    const { dialog } = audiencesHarness();
    await dialog.show(draft, application);
    expect(dialog.types).toEqual(["all", "user", "team"]);
    expect(dialog.warning).toBe(
      "Os grupos de acesso exigem permissão de administração e não puderam ser carregados.",
    );
  });
});

describe("PublishDialogState", () => {
  it("a warning alone lets the version be published with the checkbox value", async () => {
    const publish = vi.fn(() => Promise.resolve({ ...draft, status: "published" as const }));
    const dialog = new PublishDialogState({
      validate: () => Promise.resolve(normalizeFlowValidation({ warnings: [{ message: "Atenção" }] })),
      publish,
    });
    dialog.show(draft);
    await settle();
    expect(dialog.canConfirm).toBe(true);
    dialog.isDefault = true;
    expect(await dialog.confirm()).not.toBeNull();
    expect(publish).toHaveBeenCalledWith(
      "v1",
      { audiences: [{ type: "all" }], isDefault: true },
      expect.anything(),
    );
  });

  it("a publish_blocked refusal lists its findings and disables the confirmation", async () => {
    const refusal = new ApiError({
      status: 409,
      code: "publish_blocked",
      message: "Bloqueada.",
      rawPayload: { error: { fields: { blocking: [{ elementId: "aprovar", message: "Sem responsável" }] } } },
    });
    const dialog = new PublishDialogState({
      validate: () => Promise.resolve(normalizeFlowValidation({})),
      publish: () => Promise.reject(refusal),
    });
    dialog.show(draft);
    await settle();
    expect(await dialog.confirm()).toBeNull();
    expect(dialog.findings.map((finding) => finding.elementId)).toEqual(["aprovar"]);
    expect(dialog.blocked).toBe(true);
    expect(dialog.canConfirm).toBe(false);
    expect(dialog.error).toBeNull();
  });

  it("only the latest validation reaches the dialog", async () => {
    const answers: ((value: ReturnType<typeof normalizeFlowValidation>) => void)[] = [];
    const dialog = new PublishDialogState({
      validate: () =>
        new Promise((resolve) => {
          answers.push(resolve);
        }),
    });
    dialog.show(draft);
    void dialog.revalidate();
    answers[1]?.(normalizeFlowValidation({}));
    answers[0]?.(normalizeFlowValidation({ blocking: [{ message: "velha" }] }));
    await settle();
    expect(dialog.blocked).toBe(false);
  });
});

describe("versionButtons", () => {
  it.each([
    [
      "draft",
      { model: true, publish: true },
      ["editDescription", "editAudiences", "publish", "publicAccess"],
    ],
    ["published", { model: true, publish: true }, ["editAudiences", "withdraw", "publicAccess"]],
    ["unpublished", { model: true, publish: true }, ["publishAgain", "publicAccess"]],
    ["retired", { model: true, publish: true }, ["publicAccess"]],
    ["draft", { model: true, publish: false }, ["editDescription", "editAudiences", "publicAccess"]],
    ["published", { model: false, publish: true }, ["withdraw"]],
  ] as const)("%s with %j offers %j", (status, can, offered) => {
    const buttons = versionButtons(status, can);
    expect(Object.keys(buttons).filter((key) => buttons[key as keyof typeof buttons])).toEqual(offered);
  });
});
