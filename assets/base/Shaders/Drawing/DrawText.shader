Glyphs from a font atlas: white glyphs with their coverage in alpha.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];
varying vec2 uv;

void main()
{
	int corner = int(vertex_position.x);
	vec2 p = position[corner] + offset;
	uv = texcoords[corner];
	gl_Position = projectionmatrix * drawmatrix * vec4(p, 0.0, 1.0);
}

@OpenGL2.Fragment
#version 120
uniform sampler2D texture0;
uniform vec4 drawcolor;
varying vec2 uv;

void main()
{
	gl_FragColor = vec4(drawcolor.rgb, drawcolor.a * texture2D(texture0, uv).a);
}
