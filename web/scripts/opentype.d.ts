// The part of opentype.js that make-brand.mjs uses (the package ships no types).
declare module "opentype.js" {
  interface RenderOptions {
    kerning?: boolean;
    letterSpacing?: number;
  }

  interface PathDataOptions {
    decimalPlaces?: number;
    flipY?: boolean;
  }

  interface Path {
    toPathData(options: PathDataOptions): string;
  }

  interface Font {
    readonly unitsPerEm: number;
    readonly tables: { readonly os2: { readonly sCapHeight: number } };
    getPath(text: string, x: number, y: number, fontSize: number, options?: RenderOptions): Path;
    getAdvanceWidth(text: string, fontSize: number, options?: RenderOptions): number;
  }

  const opentype: {
    parse(buffer: ArrayBuffer): Font;
  };
  export default opentype;
  export type { Font };
}
