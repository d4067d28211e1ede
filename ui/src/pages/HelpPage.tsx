// Reached only by typing its address; it has no texts of its own yet.
import Typography from '@mui/material/Typography';

export default function HelpPage() {
  return (
    <>
      <Typography variant="h4" component="h1">
        Help
      </Typography>
      <Typography>This is the Help page</Typography>
    </>
  );
}
