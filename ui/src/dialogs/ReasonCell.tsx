// A reason in a details list: the short text in the user's language, and the back end's own
// message (with the system's cause) beneath it, showing its hidden characters.
import Typography from '@mui/material/Typography';

import VisibleText from '../components/VisibleText';

export default function ReasonCell({ reason, message }: { reason: string; message: string }) {
  return (
    <div>
      <Typography variant="body2">{reason}</Typography>
      <Typography variant="caption" color="text.secondary" sx={{ wordBreak: 'break-word' }}>
        <VisibleText text={message} />
      </Typography>
    </div>
  );
}
