// A looping vector animation of the page's own artwork. The light player suffices: the artwork
// uses plain shapes and no expressions, and the light build is the smallest.
import Box from '@mui/material/Box';
import type { SxProps, Theme } from '@mui/material/styles';
import { LottieLight } from 'lottie-react';

import { animations, type AnimationName } from '../assets/animations';

interface AnimationProps {
  name: AnimationName;
  sx?: SxProps<Theme>;
}

export default function Animation({ name, sx }: AnimationProps) {
  return (
    <Box sx={sx} data-animation={name}>
      <LottieLight src={animations[name]} autoplay loop style={{ height: '100%' }} />
    </Box>
  );
}
