// The home page in its first state: what the program is for, and the six category tiles, which
// stay disabled until a scan has found something.
import Box from '@mui/material/Box';
import Stack from '@mui/material/Stack';
import { useTranslation } from 'react-i18next';

import StatusBlock from './home/StatusBlock';
import Tile from './home/Tile';
import { TILES } from './home/tiles';

export default function HomePage() {
  const { t } = useTranslation();
  return (
    <Stack spacing={2} sx={{ width: '100%', height: '100%' }}>
      <StatusBlock
        animation="infoAnimation"
        title={t('screens.home.initial.title')}
        subtitle={t('screens.home.initial.description')}
      />
      <Box
        sx={{
          flexGrow: 1,
          display: 'grid',
          gridTemplateColumns: 'repeat(3, 1fr)',
          gridTemplateRows: 'repeat(2, 1fr)',
          gap: 4,
        }}
      >
        {TILES.map((tile) => (
          <Tile key={tile.category} tile={tile} disabled />
        ))}
      </Box>
    </Stack>
  );
}
