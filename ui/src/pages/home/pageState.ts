// What the home page is doing; it decides the animation, texts, buttons and tiles shown.
export const PageState = {
  Initial: 0,
  Scanning: 1,
  ScanFinished: 2,
  Optimizing: 3,
  OptimizingFinished: 4,
  Error: 5,
} as const;

export type PageState = (typeof PageState)[keyof typeof PageState];
