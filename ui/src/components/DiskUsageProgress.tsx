// How much of a drive is free: a bar filled to the free share and, below it, free and total space,
// each in the unit that fits it as the rest of the page writes sizes (formatSize), so a drive of a
// few megabytes does not read as "0 GB free of 0 GB".
import Box from '@mui/material/Box';
import LinearProgress from '@mui/material/LinearProgress';
import Typography from '@mui/material/Typography';
import { useTranslation } from 'react-i18next';

import { formatSize } from '../format/formatSize';

interface DiskUsageProgressProps {
  total: number | null;
  free: number | null;
}

// numerator ÷ denominator rounded half up. Whole numbers throughout: in floating point
// 29 ÷ 200 × 100 comes out just below 14.5 and would round down.
function roundedQuotient(numerator: bigint, denominator: bigint): number {
  return Number((2n * numerator + denominator) / (2n * denominator));
}

function byteCount(value: number | null): bigint | undefined {
  if (value === null || !Number.isFinite(value) || value < 0) return undefined;
  return BigInt(Math.round(value));
}

export default function DiskUsageProgress({ total, free }: DiskUsageProgressProps) {
  const { t } = useTranslation();
  const totalBytes = byteCount(total);
  const freeBytes = byteCount(free);
  // A drive that reports no size (or none free) has no share to draw: the bar stays empty and the
  // numbers are left out, rather than showing a guess or NaN.
  if (totalBytes === undefined || totalBytes === 0n || freeBytes === undefined) {
    return <UsageBar freePercent={0} />;
  }
  // The system can report more free than total space for some file systems; the bar is full then,
  // and the numbers say what was reported.
  const freePercent = Math.min(100, roundedQuotient(freeBytes * 100n, totalBytes));
  return (
    <Box>
      <UsageBar freePercent={freePercent} />
      <Typography variant="body2" color="text.secondary">
        {t('dialogs.drives.space-free', {
          free: formatSize(Number(freeBytes)),
          total: formatSize(Number(totalBytes)),
        })}
      </Typography>
    </Box>
  );
}

function UsageBar({ freePercent }: { freePercent: number }) {
  return (
    <LinearProgress
      variant="determinate"
      value={freePercent}
      sx={{ height: 8, borderRadius: 4, my: 0.5 }}
    />
  );
}
