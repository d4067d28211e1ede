// A byte count as people read it on a drive's label: decimal units (1 kB = 1000 B), rounded half
// up to at most two decimals, no trailing zeros. The arithmetic is done in whole numbers so that
// counts such as 1,005,000 round as written (1.01 MB), which binary fractions would not.
const UNITS = ['B', 'kB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB'] as const;
const LARGEST = UNITS.length - 1;

function unitSize(exponent: number): bigint {
  return 1000n ** BigInt(exponent);
}

// Hundredths of `count` in the unit 1000^exponent, rounded half up.
function hundredths(count: bigint, exponent: number): bigint {
  const divisor = unitSize(exponent);
  return (count * 200n + divisor) / (2n * divisor);
}

function decimalText(hundredthsValue: bigint): string {
  const whole = hundredthsValue / 100n;
  const fraction = hundredthsValue % 100n;
  if (fraction === 0n) return whole.toString();
  const digits = fraction.toString().padStart(2, '0').replace(/0$/, '');
  return `${whole.toString()}.${digits}`;
}

export function formatSize(bytes: number): string {
  const count = BigInt(Math.max(0, Math.round(bytes)));
  let exponent = 0;
  while (exponent < LARGEST && count >= unitSize(exponent + 1)) exponent += 1;
  if (exponent === 0) return `${count.toString()} B`;
  let value = hundredths(count, exponent);
  if (value >= 100_000n && exponent < LARGEST) {
    // 999,999 bytes round to 1000 kB, which is written as the next unit.
    exponent += 1;
    value = 100n;
  }
  return `${decimalText(value)} ${UNITS[exponent] ?? 'B'}`;
}
