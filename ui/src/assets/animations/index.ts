// The page's animations, by the name the pages use.
import deleteAnimation from './deleteAnimation.json';
import errorAnimation from './errorAnimation.json';
import infoAnimation from './infoAnimation.json';
import processingAnimation from './processingAnimation.json';
import revertingAnimation from './revertingAnimation.json';
import searchingAnimation from './searchingAnimation.json';
import successAnimation from './successAnimation.json';

export const animations = {
  infoAnimation,
  searchingAnimation,
  successAnimation,
  deleteAnimation,
  processingAnimation,
  revertingAnimation,
  errorAnimation,
} as const;

export type AnimationName = keyof typeof animations;
