// Which addresses of the official legislation site the page accepts as a
// citation's destination: a closed set of page shapes, with nothing that could
// hide another destination (no escapes, no spaces, no backslash). The same
// rule decides which citations the service may send and which the page offers
// to open.
import { legislationHost } from '../generated/build-constants';

/** Each page kind of the site with the prefix its identifiers carry. */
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
  `^https://(?:www\\.)?${HOST}/([a-z]+/[a-z_]+)/([A-Z]{8})[0-9]{12}(?:/([0-9]{4})-([0-9]{2})-([0-9]{2}))?$`,
);

function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

/**
 * Whether year, month and day name a real day of the Gregorian calendar,
 * years 0000 to 9999 included. Counted by hand: the Date functions read the
 * years 0 to 99 as 1900 to 1999, which would refuse 29 February of year 0.
 */
export function isCalendarDate(year: number, month: number, day: number): boolean {
  if (month < 1 || month > 12 || day < 1) return false;
  const lengths = [31, isLeapYear(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  return day <= (lengths[month - 1] as number);
}

/** The address unchanged when it is an allowed legislation page, else null. */
export function allowedLegislationAddress(value: unknown): string | null {
  if (typeof value !== 'string' || value.length > MAX_LENGTH || FORBIDDEN.test(value)) return null;
  const match = SHAPE.exec(value);
  if (match === null) return null;
  const [, kind, prefix, year, month, day] = match;
  if (kind === undefined || KIND_PREFIXES.get(kind) !== prefix) return null;
  if (year !== undefined && !isCalendarDate(Number(year), Number(month), Number(day))) return null;
  return value;
}
