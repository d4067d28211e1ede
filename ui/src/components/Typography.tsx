// The two text styles of the welcome dialog's body.
import Typography, { type TypographyProps } from '@mui/material/Typography';

export function TitleTypo(props: TypographyProps) {
  return <Typography fontSize="16px" fontWeight={600} mb={2} {...props} />;
}

export function SubTitleTypo(props: TypographyProps) {
  return <Typography fontSize="16px" fontWeight={500} {...props} />;
}
