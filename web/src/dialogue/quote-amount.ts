// How the panel shows a quote's maximum: micro-euros in the French euro
// format, with every significant digit of the fraction (a maximum is never
// rounded up or down in front of the user).
export const INVALID_AMOUNT_TEXT = 'Le montant du devis est invalide.';

const MICRO = 1_000_000;
const euros = new Intl.NumberFormat('fr-FR', { style: 'currency', currency: 'EUR' });

/** 2,500,000 shows "2,50 €"; 1,234,567 shows "1,234567 €". */
export function formatMicroEur(amount: unknown): string {
  if (typeof amount !== 'number' || !Number.isSafeInteger(amount) || amount < 0) return INVALID_AMOUNT_TEXT;
  const whole = Math.floor(amount / MICRO);
  const fraction = String(amount % MICRO).padStart(6, '0').replace(/0+$/, '').padEnd(2, '0');
  return euros
    .formatToParts(whole)
    .map((part) => (part.type === 'fraction' ? fraction : part.value))
    .join('');
}

/** A count in French digit grouping (4 001 with a narrow space). */
export function formatCount(count: number): string {
  return new Intl.NumberFormat('fr-FR').format(count);
}
