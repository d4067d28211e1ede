// The head of the home page: an animation and, beside it, what the page is doing.
import Stack from '@mui/material/Stack';
import { styled } from '@mui/material/styles';
import Typography from '@mui/material/Typography';
import type { ReactNode } from 'react';

import Animation from '../../components/Animation';
import type { AnimationName } from '../../assets/animations';

const StatusSubtitle = styled(Typography)(({ theme }) => ({
  color: theme.palette.tones.subtitle,
  fontSize: '18px',
  maxWidth: 600,
}));

interface StatusBlockProps {
  animation: AnimationName;
  title: ReactNode;
  subtitle: ReactNode;
}

export default function StatusBlock({ animation, title, subtitle }: StatusBlockProps) {
  return (
    <Stack direction="row" spacing={1} sx={{ justifyContent: 'center', alignItems: 'center' }}>
      <Animation name={animation} sx={{ width: 100, height: 100, flexShrink: 0 }} />
      <Stack sx={{ justifyContent: 'center' }}>
        <Typography variant="h4" component="h1">
          {title}
        </Typography>
        <StatusSubtitle>{subtitle}</StatusSubtitle>
      </Stack>
    </Stack>
  );
}
