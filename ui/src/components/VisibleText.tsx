// A file name, path or message that quotes them, shown with every hidden character as an escape
// (format/visibleName) in a small monospace chip of its own, so an escape never passes for
// letters of the name. Runs of blanks are kept, not folded into one as a page folds them.
// `VisibleTextPieces` is the bare content for a host that styles the line itself (a cell that
// cuts its text with an ellipsis).
import { styled } from '@mui/material/styles';

import { visibleNamePieces } from '../format/visibleName';

// A <code>, not a <span>: the page's own rule for cut cells styles their spans.
const Escape = styled('code')(({ theme }) => ({
  display: 'inline',
  fontFamily: 'monospace',
  fontSize: '0.85em',
  lineHeight: 1,
  padding: '0 0.25em',
  margin: '0 0.1em',
  borderRadius: 3,
  border: `1px solid ${theme.palette.warning.main}`,
  color: theme.palette.warning.dark,
  backgroundColor: theme.palette.action.hover,
  whiteSpace: 'nowrap',
}));

interface VisibleTextProps {
  text: string;
}

function codePointName(codePoint: number | undefined): string {
  return `U+${(codePoint ?? 0).toString(16).toUpperCase().padStart(4, '0')}`;
}

export function VisibleTextPieces({ text }: VisibleTextProps) {
  return (
    <>
      {visibleNamePieces(text).map((piece, index) =>
        piece.escaped ? (
          <Escape key={index} className="visible-escape" title={codePointName(piece.codePoint)}>
            {piece.text}
          </Escape>
        ) : (
          piece.text
        ),
      )}
    </>
  );
}

export default function VisibleText({ text }: VisibleTextProps) {
  return (
    <span style={{ whiteSpace: 'pre-wrap' }}>
      <VisibleTextPieces text={text} />
    </span>
  );
}
