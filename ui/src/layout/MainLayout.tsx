// The frame of every page: the navigation column on the left, the current page on the right.
import HomeIcon from '@mui/icons-material/Home';
import RestoreIcon from '@mui/icons-material/Restore';
import Box from '@mui/material/Box';
import List from '@mui/material/List';
import { useAtomValue } from 'jotai';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { Outlet } from 'react-router-dom';

import { disableNavAtom } from '../atoms';
import logo from '../assets/logo.svg';
import { invoke } from '../bridge';
import ListItemLink from '../components/ListItemLink';
import { Mark, markPainted } from '../timing/marks';

// Marks the moment the frame first reached the screen, for measuring how long the program takes
// to show, and then asks the program to show its window, which it keeps transparent until then so
// that nobody sees it empty. Later renders of the frame (after an error screen, say) leave both
// alone.
function useFirstFrameMark() {
  useEffect(() => {
    if (performance.getEntriesByName(Mark.firstFrame).length > 0) return;
    markPainted(Mark.firstFrame, () => {
      // A refusal is logged by invoke; the program then shows its window a little later itself.
      invoke('show_window').catch(() => undefined);
    });
  }, []);
}

export default function MainLayout() {
  const { t } = useTranslation();
  const navigationLocked = useAtomValue(disableNavAtom);
  useFirstFrameMark();
  return (
    <Box sx={{ display: 'flex', flexWrap: 'nowrap', height: '100%' }}>
      <Box component="nav" sx={{ minWidth: 250, flexShrink: 0 }}>
        <List
          sx={{
            height: '100%',
            display: 'flex',
            flexDirection: 'column',
            pt: '4px',
            pb: 0,
            boxShadow: (theme) => theme.lifts.navigation,
          }}
        >
          <Box
            component="img"
            src={logo}
            alt="Tervolin Twinsift"
            sx={{ mt: '10px', mb: '20px', px: '12px', maxWidth: '100%', boxSizing: 'border-box' }}
          />
          <ListItemLink
            to="/"
            label={t('navigation.home')}
            icon={<HomeIcon sx={{ color: 'tones.navigationIcon' }} />}
            disabled={navigationLocked}
          />
          <ListItemLink
            to="/history"
            label={t('navigation.backup')}
            icon={<RestoreIcon sx={{ color: 'tones.navigationIcon' }} />}
            disabled={navigationLocked}
          />
        </List>
      </Box>
      <Box
        component="main"
        sx={{
          flexGrow: 1,
          minWidth: 0,
          display: 'flex',
          flexDirection: 'column',
          justifyContent: 'center',
          alignItems: 'center',
          backgroundColor: 'tones.panel',
          padding: '1rem',
          overflow: 'auto',
        }}
      >
        <Outlet />
      </Box>
    </Box>
  );
}
