// The sum of what `valueOf` gives for each element; 0 for an empty or missing list.
export function sum<T>(
  list: readonly T[] | null | undefined,
  valueOf: (element: T) => number,
): number {
  let total = 0;
  for (const element of list ?? []) total += valueOf(element);
  return total;
}
