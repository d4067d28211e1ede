// One category tile: a white sheet with the category's icon and name, the whole sheet a button.
import ButtonBase from '@mui/material/ButtonBase';
import Box from '@mui/material/Box';
import Typography from '@mui/material/Typography';
import { useTranslation } from 'react-i18next';

import type { TileInfo } from './tiles';

interface TileProps {
  tile: TileInfo;
  disabled: boolean;
}

export default function Tile({ tile, disabled }: TileProps) {
  const { t } = useTranslation();
  return (
    <ButtonBase
      disabled={disabled}
      sx={{
        width: '100%',
        height: '100%',
        flexDirection: 'column',
        backgroundColor: 'white',
        borderRadius: 2,
        boxShadow: '0px 4px 8px rgba(0, 0, 0, 0.08)',
      }}
    >
      <Box component="img" src={tile.icon} alt="" sx={{ width: 96, height: 96 }} />
      <Typography variant="h6" component="span">
        {t(tile.titleKey)}
      </Typography>
    </ButtonBase>
  );
}
