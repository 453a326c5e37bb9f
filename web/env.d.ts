// Replaced at build time by vite.config.ts (`define`).
declare const __VARNEL_SERVER_ORIGIN__: string;
declare const __VARNEL_ASSET_HOST__: string;
