// Which addresses of the official legislation site the page accepts as a
// citation's destination: a closed set of page shapes, with nothing that could
// hide another destination (no escapes, no spaces, no backslash).
import { legislationHost } from '../generated/build-constants';

const KIND_PREFIXES: ReadonlyMap<string, string> = new Map([
  ['codes/article_lc', 'LEGIARTI'],
  ['codes/texte_lc', 'LEGITEXT'],
  ['jorf/id', 'JORFTEXT'],
  ['jorf/article_jo', 'JORFARTI'],
  ['juri/id', 'JURITEXT'],
  ['ceta/id', 'CETATEXT'],
  ['cons/id', 'CONSTEXT'],
]);

const MAX_LENGTH = 2048;
const FORBIDDEN = /[\u0000-\u0020\u007f\\%]/;
const HOST = legislationHost.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const SHAPE = new RegExp(
  `^https://(?:www\\.)?${HOST}/([a-z]+/[a-z_]+)/([A-Z]{8})([0-9]{12})(?:/([0-9]{4}-[0-9]{2}-[0-9]{2}))?$`,
);

function isRealDate(text: string): boolean {
  const date = new Date(`${text}T00:00:00.000Z`);
  return !Number.isNaN(date.getTime()) && date.toISOString().slice(0, 10) === text;
}

/** The address unchanged when it is an allowed legislation page, else null. */
export function allowedLegislationAddress(value: unknown): string | null {
  if (typeof value !== 'string' || value.length > MAX_LENGTH || FORBIDDEN.test(value)) return null;
  const match = SHAPE.exec(value);
  if (match === null) return null;
  const [, kind, prefix, , date] = match;
  if (kind === undefined || KIND_PREFIXES.get(kind) !== prefix) return null;
  if (date !== undefined && !isRealDate(date)) return null;
  return value;
}
