import fc from "fast-check";

// Property tests draw from one fixed seed unless FC_SEED names another, so a run can be repeated
// exactly and CI never meets a different random sample than the one a developer saw pass.
const seed = Number(process.env["FC_SEED"] ?? "20261230");
fc.configureGlobal({ seed: Number.isFinite(seed) ? seed : 20261230 });
