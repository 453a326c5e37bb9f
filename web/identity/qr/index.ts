export { default as QrCode } from "./QrCode.svelte";
export {
  DEFAULT_QR_LABEL,
  encodeQr,
  qrSvg,
  qrSvgPath,
  type QrMatrix,
  type QrSvgOptions,
  type QrSvgPath,
} from "./qr";
